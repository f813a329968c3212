package com.orrindal;

// The login client of the server: a command passed through to the server as it is, with a value (null for
// none); in the background, its answer arrives as the message "IAdmin"/"ProcessReceiveToken". The program
// refuses its own commands and, where the installation lists the commands scripts may pass, any other one.
public class IAdmin {
    public static native void RequestServer(String command, Variant data, boolean background);
}
