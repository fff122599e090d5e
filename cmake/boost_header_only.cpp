// Boost.JSON and Boost.URL for the Windows build, compiled from their header-only sources
// (the build machine has these libraries only for itself).
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
