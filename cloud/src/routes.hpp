// The route table (routes.cpp).
#pragma once

#include "app.hpp"

#include <httplib.h>

namespace tillwise::cloud {

void register_routes(App &app, httplib::Server &svr);

} // namespace tillwise::cloud
