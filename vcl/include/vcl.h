// The class library, as every module of the program sees it.
#pragma once

#include "System.hpp"
#include "Sysutils.hpp"
#include "Windows.hpp"
#include "Sysinit.hpp"
#include "Vcl50.hpp"
#include "Classes.hpp"
#include "Graphics.hpp"
#include "Controls.hpp"
#include "Stdctrls.hpp"
#include "Forms.hpp"
