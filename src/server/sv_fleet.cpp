// The server in a fleet: its entry in the registry of arenas, and the
// server list built from every arena registered there.
#include "server/sv_net.hpp"

namespace sv {

bool GameServer::Impl::openFleet(std::string& err) {
    if (cfg.list_only && cfg.registry.empty() && cfg.peers.empty()) {
        err = "a list-only server needs --registry or --peer to list";
        return false;
    }
    if (cfg.list_only && cfg.http_port < 0) {
        err = "a list-only server needs its HTTP port";
        return false;
    }
    if (cfg.registry.empty()) return true;
    RegistryOptions o;
    if (!parseRedisUrl(cfg.registry, o.host, o.port, err)) return false;
    o.read_list = cfg.http_port >= 0;
    o.log = [this](const std::string& s) { log(s); };
    registry = std::make_unique<Registry>(io, o);
    if (!cfg.list_only) {
        ArenaInfo a;
        a.ip = cfg.public_address.empty() ? cfg.bind : cfg.public_address;
        a.port = game.local_endpoint().port();
        a.capacity = cfg.world.max_players;
        a.cluster = cfg.cluster;
        DirEntry check;
        if (a.ip == "0.0.0.0" || !parseDirEntry(a.ip + ":10", check)) {
            err = "the registry needs this arena's IPv4 address: give --public-address";
            return false;
        }
        registry->setArena(a);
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

void GameServer::Impl::fleetTick(double) {
    if (registry) registry->setPlayers(player_count);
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
