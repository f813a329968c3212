import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;

// Runs every static method without parameters of the named class and prints "name=s:<hex>" for a String
// result (the hexadecimal of its UTF-8) or "name=i:<value>" for an int, one a line: the output is ASCII
// whatever the locale's encoding.
public class TextHarness {
    public static void main(String[] args) throws Exception {
        Class<?> cls = Class.forName(args[0]);
        for (Method m : cls.getDeclaredMethods()) {
            if (!Modifier.isStatic(m.getModifiers()) || m.getParameterCount() != 0 ||
                m.getName().startsWith("<"))
                continue;
            m.setAccessible(true);
            Object result = m.invoke(null);
            if (result instanceof String) {
                StringBuilder hex = new StringBuilder();
                for (byte b : ((String)result).getBytes(StandardCharsets.UTF_8))
                    hex.append(String.format("%02x", b & 0xFF));
                System.out.println(m.getName() + "=s:" + hex);
            } else {
                System.out.println(m.getName() + "=i:" + result);
            }
        }
    }
}
