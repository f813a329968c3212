package com.orrindal;

// A modal message box: its text, its caption and its type (the buttons it shows).
public class MessageBox {
    public String message;
    public String caption;
    public int type;

    public MessageBox(String message, String caption, int type) {
        this.message = message;
        this.caption = caption;
        this.type = type;
    }

    public native int DoModal();
}
