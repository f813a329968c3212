// StopWatch: elapsed time with microsecond resolution on the monotonic clock. A new stopwatch reads 0 and is
// running; start() before reading it.
//
//     StopWatch watch; watch.start(); ...; double ms = watch.getElapsedTime(StopWatch::kMilliseconds);
#pragma once

class StopWatch {
public:
    // 0 seconds, 1 milliseconds, any other value microseconds.
    enum Granularity : int { kSeconds = 0, kMilliseconds = 1, kMicroseconds = 2 };

    StopWatch() = default;
    void start();
    void stop();
    // While running the stop time is read anew first; the watch keeps running.
    double getElapsedTime(int granularity);

private:
    static double nowMicroseconds();

    double m_start = 0;
    double m_stop = 0;
    bool m_running = true;
};
