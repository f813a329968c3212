package com.orrindal;

// Reading assessments sent to the server.
public class OrfAssessment {
    public static native int CreateGuid();
}
