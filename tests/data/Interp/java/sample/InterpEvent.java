package sample;

// An interpolation event a script hands to Timeline2.
public class InterpEvent {
    public String m_ctrlrPath;
    public int m_startTime;
    public int[] m_times;
    public float[] m_values;
    public int m_easeInType;
    public int m_bezCurveType;
    public int m_easeOutType;
    public float m_maxValue;
    public float m_minValue;
}
