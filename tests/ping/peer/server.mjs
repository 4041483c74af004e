// An independent game server for the launcher's server check: minecraft-protocol in offline
// mode as a 1.21.1 server on 127.0.0.1. Arguments: the status description as JSON, and the
// text that every login attempt is refused with. Prints "listening <port>" once it listens and
// "login <name> <uuid>" for each Login Start; it ends by itself after 60 s or on SIGTERM.
import mc from 'minecraft-protocol'

const [description, kickText] = process.argv.slice(2)

const server = mc.createServer({
  'online-mode': false,
  version: '1.21.1',
  host: '127.0.0.1',
  port: 0,
  motdMsg: JSON.parse(description),
  hideErrors: true,
  errorHandler: (client) => client.end(),
  beforeLogin: (client) => client.end(kickText)
})

server.on('connection', (client) => {
  client.once('login_start', (packet) => {
    process.stdout.write(`login ${packet.username} ${packet.playerUUID}\n`)
  })
})
server.on('listening', () => {
  process.stdout.write(`listening ${server.socketServer.address().port}\n`)
})

const stop = () => {
  server.close()
  process.exit(0)
}
setTimeout(stop, 60_000).unref()
process.on('SIGTERM', stop)
