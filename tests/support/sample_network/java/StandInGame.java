// A stand-in for the game client of the sample network. It reads the command line the launcher
// builds, joins the server named by --quickPlayMultiplayer through SampleLink (which lives in a
// library jar, so the class path is exercised too), stays up for a few seconds and exits 0.
// It never prints its access token.
public class StandInGame {
    static String option(String[] args, String name, String fallback) {
        for (int i = 0; i + 1 < args.length; i++)
            if (args[i].equals(name)) return args[i + 1];
        return fallback;
    }

    public static void main(String[] args) throws Exception {
        String player = option(args, "--username", "Player");
        String uuid = option(args, "--uuid", "");
        String version = option(args, "--version", "?");
        String address = option(args, "--quickPlayMultiplayer", "");
        System.out.println("[stand-in game] version " + version + ", player " + player + ", game dir "
                + option(args, "--gameDir", "."));
        if (address.isEmpty()) {
            System.out.println("[stand-in game] no server to join");
        } else {
            int colon = address.lastIndexOf(':');
            String host = colon < 0 ? address : address.substring(0, colon);
            int port = colon < 0 ? 25565 : Integer.parseInt(address.substring(colon + 1));
            String result = SampleLink.join(host, port, player, uuid);
            System.out.println("[stand-in game] joining " + address + ": " + result);
        }
        System.out.flush();
        long seconds = 8;
        String hold = System.getenv("QV_STANDIN_SECONDS");
        if (hold != null && !hold.isEmpty()) seconds = Long.parseLong(hold);
        Thread.sleep(seconds * 1000);
        System.out.println("[stand-in game] quitting");
    }
}
