// The writer-connection transaction now lives with the store, where every layer can reach it.
#pragma once

#include "store/write_transaction.h"
