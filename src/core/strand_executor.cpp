/*
 * Wraps a new strand of the runtime's io_context for default construction.
 */
#include "core/strand_executor.h"

#include "core/runtime.h"

namespace kelmo::core {

StrandExecutor::StrandExecutor() : StrandExecutor(boost::asio::make_strand(runtime().get_executor())) {}

}  // namespace kelmo::core
