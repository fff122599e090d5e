// Every event class of the kit.
#pragma once

#include "domira/event.hpp"
#include "domira/events/clipboard.hpp"
#include "domira/events/event_mixins.hpp"
#include "domira/events/hash_change.hpp"
#include "domira/events/ui/focus.hpp"
#include "domira/events/ui/input.hpp"
#include "domira/events/ui/keyboard.hpp"
#include "domira/events/ui/mouse/drag.hpp"
#include "domira/events/ui/mouse/mouse.hpp"
#include "domira/events/ui/mouse/wheel.hpp"
#include "domira/events/ui/ui.hpp"
