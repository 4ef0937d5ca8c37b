-- The one account a new database starts with. Its bank code 99999999 makes the program
-- offer the account wizard at its first start.
INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, Kreditinstitut, HBCITyp, DefaultType, PAINVersionTransaction)
VALUES (1, 'Konto 1', '', '', '99999999', '', 0, 0, 3);
