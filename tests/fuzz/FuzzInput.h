#pragma once
// What every fuzz target shares: the readers take paths, so each input is written to one
// file per process; the process gets a home of its own (LLVMFuzzerInitialize in
// FuzzInput.cpp), so nothing a reader might read or write reaches the user's folders.

#include <QString>

#include <cstddef>
#include <cstdint>

class TFileImporter;
class TTransactionFileImporter;

/// The input as the file "input" + Suffix in the process's temporary folder.
QString WriteFuzzInput(const uint8_t* data, size_t size, const char* suffix);

/// Prepare and Import; EImportException is the one expected way out, anything else
/// escapes to the fuzzer as a finding.
void RunImporter(TFileImporter& importer);

/// RunImporter for the importers of payment files; a payment handed on with an amount no
/// payment file carries, or without a valid date, is a finding.
void RunPaymentImporter(TTransactionFileImporter& importer);
