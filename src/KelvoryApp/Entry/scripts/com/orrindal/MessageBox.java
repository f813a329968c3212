package com.orrindal;

// A message box over the program: its text, its caption and its type (the buttons it shows); DoModal shows it
// and answers with the button pressed.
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
