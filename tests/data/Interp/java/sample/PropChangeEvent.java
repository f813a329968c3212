package sample;

// A property-change event a script hands to Timeline2.
public class PropChangeEvent {
    public String m_ctrlrPath;
    public int m_startTime;
    public int m_variantResource;
}
