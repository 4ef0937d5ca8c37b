#!/usr/bin/env python3
"""What /IMPORT of the benchmark's CSV file costs at least: the file read with csv, each
IBAN checked (mod 97), the amount taken to the cent, and every row inserted with one
executemany into a new database whose Buchungen table is Velmo's own (resources/schema.sql).

    import-peer.py SCHEMA.sql TRANSFERS.csv DATABASE      prints the number of rows stored
"""
import csv, datetime, re, sqlite3, sys

schema, source, target = sys.argv[1:4]
table = re.search(r"CREATE TABLE Buchungen \(.*?\n\);", open(schema, encoding="utf-8").read(), re.S).group(0)
database = sqlite3.connect(target)
database.execute(table)
today = datetime.datetime.now().strftime("%Y-%m-%d 00:00:00")


def iban_valid(iban):
    moved = iban[4:] + iban[:4]
    return iban[:2].isalpha() and int("".join(str(int(c, 36)) for c in moved)) % 97 == 1


def rows(reader):
    next(reader)
    for name, iban, bic, amount, purpose in reader:
        if not iban_valid(iban):
            continue
        cents = round(float(amount.replace(".", "").replace(",", ".")) * 100)
        yield ("Konto 1", name[:27], iban, bic, cents / 100, purpose[:27], today, "51000", 0, 1, 0, today, 0)


with open(source, encoding="utf-8", newline="") as file, database:
    database.executemany("INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Betrag, "
                         "Vwz1, Datum, Zahlungsschluessel, Lastschrift, Offen, Vorlage, SEPAMandateDate, BLZUnknown) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows(csv.reader(file, delimiter=";")))
print(database.execute("SELECT COUNT(*) FROM Buchungen").fetchone()[0])
database.close()
