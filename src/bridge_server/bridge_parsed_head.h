// The request head as the bridge's parser leaves it: the method, target, version and fields that
// a connection's reader holds and the head's readers take apart.
// Thread-safety: a value type; as any standard container.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

namespace vesperly {

using BridgeParsedHead = boost::beast::http::request_header<>;

}  // namespace vesperly
