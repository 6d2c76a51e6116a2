-- An index made over stored rows with a wide text of 10 characters (22 bytes) before a number
-- finds each row by the whole key.
create table gr (id integer, a widestring(10), n integer);
insert into gr values (1, 'x', 80), (2, 'x', 33);
create index ix on gr (a, n);
select id from gr where a = 'x' and n = 33
