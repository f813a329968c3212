// iBresenhamRowStepper: steps through S source rows while D destination rows are drawn. The error starts at
// 2S - 3D (S when S = D), so an enlarged image repeats its first row once more than its last (2 rows onto 4:
// 0, 0, 0, 1) and a reduced one starts one row early (100 rows onto 50: 0, 1, 3, 5 ... 97).
#pragma once

#include <cstdlib>

class iBresenhamRowStepper {
public:
    iBresenhamRowStepper(int sourceRows, int destinationRows) {
        const long s = std::labs(long(sourceRows));
        const long d = std::labs(long(destinationRows));
        m_twoS = 2 * s;
        m_twoD = 2 * d;
        if (s == d) {
            m_count = s;
            m_err = s;
        } else {
            m_count = d;
            m_err = 2 * s - 3 * d;
        }
    }

    // Destination rows to draw.
    long GetCount() const noexcept { return m_count; }

    // After a destination row: how many source rows to move on.
    long Advance() noexcept {
        long rows = 0;
        if (m_twoD == 0)
            return 0;
        while (m_err >= 0) {
            m_err -= m_twoD;
            ++rows;
        }
        m_err += m_twoS;
        return rows;
    }

    long m_twoS = 0;
    long m_count = 0;
    long m_twoD = 0;
    long m_err = 0;
};
