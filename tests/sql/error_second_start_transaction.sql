-- An earlier command keeps its effect when a later one fails: the transaction the
-- first command started is open when the second fails, and the shell rolls it back.
start transaction;
start transaction
