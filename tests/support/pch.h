#pragma once
#ifdef __cplusplus
#include "../../src/pch.h"
#include <QtTest/QtTest>
#include <QtTest/QSignalSpy>
#endif
