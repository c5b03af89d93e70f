// The page's platform and game, for what a build adds beside the entry
// point (web_bench.cpp in the benchmark build). Null until they are made.
#pragma once

class Main;
class WebPlatform;

WebPlatform* webPlatform();
Main* webGame();
