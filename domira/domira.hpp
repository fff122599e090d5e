// The kit's programming interface for applications (the server's route/run come from
// domira/server).
#pragma once

#include "domira/async_utils/debouncer.hpp"
#include "domira/async_utils/later.hpp"
#include "domira/components.hpp"
#include "domira/config.hpp"
#include "domira/dispatcher.hpp"
#include "domira/dom.hpp"
#include "domira/errors.hpp"
#include "domira/event.hpp"
#include "domira/event_slot.hpp"
#include "domira/events.hpp"
#include "domira/log.hpp"
#include "domira/utils.hpp"
