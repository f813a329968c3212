package com.orrindal;

// Assessments.
public class OrfAssessment {
    public static native int CreateGuid();
}
