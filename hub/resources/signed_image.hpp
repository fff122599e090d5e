// Where a Windows executable's own bytes end when it carries an Authenticode signature.
// Signing (osslsigncode, signtool) appends the signature as the PE certificate table at the
// end of the file, after zero bytes that align it to 8: the payload, which packaging appended
// before signing, then no longer ends at the end of the file.
#pragma once

#include <cstdint>
#include <istream>

namespace hub::resources {

// The size of the file without its certificate table and the padding before it: `file_size`
// itself for anything that is not a PE image whose certificate table (the security data
// directory) ends exactly at the end of the file.
std::uint64_t size_before_signature(std::istream& in, std::uint64_t file_size);

}  // namespace hub::resources
