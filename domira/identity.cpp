/*
 * Hands out ascending numbers from one static counter; a refused call leaves it unchanged.
 */
#include "domira/identity.hpp"

#include "domira/errors.hpp"

namespace domira {

Identity next_identity() {
  static Identity counter = 0;
  if (counter + 1 >= IDENTITY_LIMIT) throw Error("identity numbers are used up");
  return ++counter;
}

}  // namespace domira
