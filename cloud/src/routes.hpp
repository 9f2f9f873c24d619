// The route table (routes.cpp).
#pragma once

#include "app.hpp"

#include <httplib.h>

namespace tw {

void register_routes(App &app, httplib::Server &svr);

} // namespace tw
