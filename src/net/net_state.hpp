// Network client state: the game connection, the server directory, the word filter.
#pragma once

struct NetState {
};
