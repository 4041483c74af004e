// The stand-in game's network side: the game protocol's handshake (next state: login) and a
// Login Start with the player's name and UUID, as a real client sends them when it joins.
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;

public class SampleLink {
    static final int PROTOCOL = 767;

    static void varint(ByteArrayOutputStream out, int value) {
        do {
            int group = value & 0x7F;
            value >>>= 7;
            if (value != 0) group |= 0x80;
            out.write(group);
        } while (value != 0);
    }

    static void text(ByteArrayOutputStream out, String value) {
        byte[] bytes = value.getBytes(StandardCharsets.UTF_8);
        varint(out, bytes.length);
        out.write(bytes, 0, bytes.length);
    }

    static byte[] packet(int id, ByteArrayOutputStream body) {
        ByteArrayOutputStream inner = new ByteArrayOutputStream();
        varint(inner, id);
        byte[] data = body.toByteArray();
        inner.write(data, 0, data.length);
        ByteArrayOutputStream framed = new ByteArrayOutputStream();
        varint(framed, inner.size());
        byte[] all = inner.toByteArray();
        framed.write(all, 0, all.length);
        return framed.toByteArray();
    }

    static byte[] uuidBytes(String uuid) {
        String hex = uuid.replace("-", "");
        byte[] out = new byte[16];
        for (int i = 0; i < 16 && 2 * i + 1 < hex.length(); i++)
            out[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
        return out;
    }

    // "joined" when the server took the Login Start, else what went wrong.
    public static String join(String host, int port, String player, String uuid) {
        try (Socket socket = new Socket()) {
            socket.connect(new InetSocketAddress(host, port), 5000);
            socket.setSoTimeout(5000);
            ByteArrayOutputStream handshake = new ByteArrayOutputStream();
            varint(handshake, PROTOCOL);
            text(handshake, host);
            handshake.write((port >> 8) & 0xFF);
            handshake.write(port & 0xFF);
            varint(handshake, 2);
            ByteArrayOutputStream login = new ByteArrayOutputStream();
            text(login, player);
            byte[] id = uuidBytes(uuid);
            login.write(id, 0, id.length);
            OutputStream out = socket.getOutputStream();
            out.write(packet(0, handshake));
            out.write(packet(0, login));
            out.flush();
            InputStream in = socket.getInputStream();
            while (in.read() >= 0) {
                // the sample server answers nothing and closes the connection
            }
            return "joined";
        } catch (IOException error) {
            return "failed (" + error.getMessage() + ")";
        }
    }
}
