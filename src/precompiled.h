// SPDX-License-Identifier: MIT
// The standard headers most of the programs' units include, compiled once
// for all of them (PICKTUNE_PRECOMPILED_HEADERS). Every unit still includes
// what it uses itself.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
