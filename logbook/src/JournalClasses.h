#pragma once
#include "platform/comobject.h"
namespace journal { inline const zl::ServerClass kServerClasses[] = {{nullptr,nullptr,nullptr,nullptr,nullptr,nullptr,nullptr}}; }
