// The Windows build takes every platform name from the SDK; this is the one
// place that includes its headers, in the order they need.
#pragma once

#ifndef _WIN32
#error "windows_sdk.h is for the Windows build only"
#endif

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define NO_DSHOW_STRSAFE
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <mmsystem.h>
#include <objbase.h>
#include <windows.h>
#include <wmcodecdsp.h>
