/*
 * Defines the destructor out of line, so the header needs only its declaration.
 */
#include "ZentropeUI/Models/LibraryLink.h"

namespace qf {

LibraryLink::~LibraryLink() = default;

} // namespace qf
