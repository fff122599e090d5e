// Identity numbers: process-unique whole numbers below 2^53 that name pages, components
// and sockets, on the wire and in the browser (as element ids).
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <cstdint>

namespace domira {

using Identity = std::uint64_t;

// The largest identity number plus one: a double holds every smaller whole number exactly.
inline constexpr Identity IDENTITY_LIMIT = Identity{1} << 53;

// The next unused identity number (a counter from 1). Throws domira::Error if the
// numbers below IDENTITY_LIMIT are used up.
Identity next_identity();

// Tables keyed by identity number. Open addressing: entries move when the table grows, so
// no reference into one is kept across an insertion.
using IdentitySet = boost::unordered_flat_set<Identity>;
template <class Value>
using IdentityMap = boost::unordered_flat_map<Identity, Value>;

}  // namespace domira
