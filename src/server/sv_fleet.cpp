// The server in a fleet: its entry in the registry of arenas, and the
// server list built from every arena registered there.
#include "server/sv_net.hpp"

namespace sv {

bool GameServer::Impl::openFleet(std::string& err) {
    if (cfg.ping_only) return true;  // not an arena of the fleet
    if (cfg.list_only && cfg.registry.empty() && cfg.peers.empty()) {
        err = "a list-only server needs --registry or --peer to list";
        return false;
    }
    if (cfg.list_only && cfg.http_port < 0) {
        err = "a list-only server needs its HTTP port";
        return false;
    }
    if (cfg.agones_port > 0 && !cfg.list_only) {
        AgonesOptions ao;
        ao.port = cfg.agones_port;
        ao.log = [this](const std::string& s) { note(LogLevel::warn, "agones", {}, s); };
        agones = std::make_unique<Agones>(io, ao);
    }
    if (!cfg.registry.empty() && !openRegistry(err)) return false;
    if (agones) {
        agones->listening(cfg.world.max_players);
        on_stop.push_back([this] { agones->shutdown(1000); });  // after the registry's delete
    }
    return true;
}

bool GameServer::Impl::openRegistry(std::string& err) {
    RegistryOptions o;
    if (!parseRedisUrl(cfg.registry, o.host, o.port, err)) return false;
    o.read_list = cfg.http_port >= 0;
    o.log = [this](const std::string& s) { note(LogLevel::info, "registry", {{"url", cfg.registry}}, s); };
    registry = std::make_unique<Registry>(io, o);
    if (!cfg.list_only) {
        ArenaInfo a;
        a.ip = cfg.public_address.empty() ? cfg.bind : cfg.public_address;
        a.port = game.local_endpoint().port();
        a.capacity = cfg.world.max_players;
        a.cluster = cfg.cluster;
        DirEntry check;
        if (agones && cfg.public_address.empty()) {
            agones_placed = false;  // registered once Agones tells where players reach it
        } else if (a.ip == "0.0.0.0" || !parseDirEntry(a.ip + ":10", check)) {
            err = "the registry needs this arena's IPv4 address: give --public-address";
            return false;
        } else {
            registry->setArena(a);
        }
    }
    if (o.read_list) {
        registry->on_period = [this] { rebuildFleetList(); };
        rebuildFleetList();
        content.directory = [this] { return fleet_list; };
    }
    on_drain.push_back([this] { fleetDrain(); });
    on_stop.push_back([this] { closeFleet(); });
    registry->start();
    return true;
}

// The fleet's arenas as last read (forgotten once the reads have failed for
// as long as a registration lives), ourselves with our players of now, the peers.
void GameServer::Impl::rebuildFleetList() {
    std::vector<ArenaInfo> arenas;
    if (registry->listAgeMs() <= 3000) arenas = registry->arenas();
    if (!cfg.list_only && !dir_entries.empty()) {
        ArenaInfo self;
        self.ip = dir_entries[0].ip;
        self.port = dir_entries[0].port;
        self.players = player_count;
        self.cluster = cfg.cluster;
        self.capacity = cfg.world.max_players;
        std::erase_if(arenas, [&](const ArenaInfo& a) { return a.ip == self.ip && a.port == self.port; });
        if (!registry->withdrawn()) arenas.push_back(self);
    }
    fleet_list = fleetDirectory(arenas, cfg.peers, cfg.directory_shift);
}

void GameServer::Impl::fleetTick(double t) {
    if (registry) registry->setPlayers(player_count);
    if (agones) {
        agones->tick(t, player_count, draining);
        if (!agones_placed && !agones_asking && t - agones_asked_ms >= 1000) askAgonesAddress(t);
    }
}

// On Agones the arena is reached at its node's address and the host port
// Agones gave its game port, not at what it binds inside its pod.
void GameServer::Impl::askAgonesAddress(double t) {
    agones_asking = true;
    agones_asked_ms = t;
    agones->gameServer([this](bool ok, const std::string& json) {
        agones_asking = false;
        std::string ip;
        int32_t port = 0;
        if (stopping || !ok || !agonesAddress(json, "game", ip, port)) return;
        agones_placed = true;
        ArenaInfo a;
        a.ip = ip;
        a.port = port;
        a.capacity = cfg.world.max_players;
        a.cluster = cfg.cluster;
        a.players = player_count;
        if (!dir_entries.empty() && !cfg.list_only) {
            dir_entries[0].ip = ip;
            dir_entries[0].port = port;
        }
        registry->setArena(a);
        note(LogLevel::info, "agones_address", {{"address", ip}, {"port", port}},
             "players reach this arena at " + ip + ":" + std::to_string(port));
    });
}

void GameServer::Impl::fleetDrain() {
    if (!registry) return;
    registry->withdraw();
    if (!fleet_list.empty()) rebuildFleetList();
}

void GameServer::Impl::closeFleet() {
    if (registry) registry->shutdown(300);
}

}  // namespace sv
