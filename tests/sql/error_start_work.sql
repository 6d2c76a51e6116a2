-- START must be followed by TRANSACTION.
start work
