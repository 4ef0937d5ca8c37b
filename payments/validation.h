#pragma once
// The verdict on one booking.

enum class TTransactionState { tsValid, tsEmpty, tsOutOfDate, tsError };
