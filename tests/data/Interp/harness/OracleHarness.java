import java.lang.reflect.Method;
import java.lang.reflect.Modifier;

// Runs every static method without parameters of the named class and prints "name=result", one a line.
public class OracleHarness {
    public static void main(String[] args) throws Exception {
        Class<?> cls = Class.forName(args[0]);
        for (Method m : cls.getDeclaredMethods()) {
            if (!Modifier.isStatic(m.getModifiers()) || m.getParameterCount() != 0 || m.getName().startsWith("<"))
                continue;
            m.setAccessible(true);
            Object result = m.invoke(null);
            System.out.println(m.getName() + "=" + (result == null ? "<null>" : result.toString()));
        }
    }
}
