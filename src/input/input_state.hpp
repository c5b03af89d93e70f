// Input state: touches, control modes, buttons.
#pragma once

struct InputState {
};
