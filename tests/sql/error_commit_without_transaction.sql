-- COMMIT outside a transaction.
commit
