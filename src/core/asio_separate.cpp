// Asio's non-template code, compiled once here instead of inline in every unit
// that includes Asio (the build defines BOOST_ASIO_SEPARATE_COMPILATION).
#include <boost/asio/impl/src.hpp>
