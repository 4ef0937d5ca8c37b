// The npm library "sepa" on the benchmark's transfers, as Velmo is compared with it: reads
// the transfers CSV (Name;IBAN;BIC;Betrag;Verwendungszweck, German amounts), builds one
// pain.001 credit-transfer document in this process, writes it and syncs it to disk.
// Usage: node sepa-peer.js PEERS-FOLDER TRANSFERS.csv TARGET.xml
"use strict";
const fs = require("fs");
const path = require("path");

const [peers, csvPath, target] = process.argv.slice(2);
const SEPA = require(path.join(path.resolve(peers), "node_modules", "sepa"));

const due = new Date();
due.setDate(due.getDate() + 3);

const doc = new SEPA.Document("pain.001.001.03");
doc.grpHdr.id = "VELMO-BENCH-" + Date.now();
doc.grpHdr.created = new Date();
doc.grpHdr.initiatorName = "Velmo Benchmark";

const info = doc.createPaymentInfo();
info.requestedExecutionDate = due;
info.debtorIBAN = "DE23100000001234567890";
info.debtorBIC = "MARKDEF1100";
info.debtorName = "Velmo Benchmark";
doc.addPaymentInfo(info);

const lines = fs.readFileSync(csvPath, "utf8").split("\n");
let count = 0;
for (let i = 1; i < lines.length; ++i) {
  if (!lines[i]) continue;
  const [name, iban, bic, amount, purpose] = lines[i].split(";");
  const tx = info.createTransaction();
  tx.creditorName = name;
  tx.creditorIBAN = iban;
  tx.creditorBIC = bic;
  tx.amount = Number(amount.replace(/\./g, "").replace(",", "."));
  tx.remittanceInfo = purpose;
  tx.end2endId = "NOTPROVIDED";
  info.addTransaction(tx);
  ++count;
}

const fd = fs.openSync(target, "w");
fs.writeSync(fd, doc.toString());
fs.fsyncSync(fd);
fs.closeSync(fd);
process.stdout.write(count + "\n");
