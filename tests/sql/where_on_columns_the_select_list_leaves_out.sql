-- A WHERE reads the columns it names, whichever columns the select list leaves out, reorders
-- or repeats: memos, wide memos, BLOBs and plain columns, in a file table and a memory table,
-- and INSERT ... SELECT stores the rows the WHERE chose. Each case's rows land in R under its
-- name.
create table m (k integer, b memo, a memo, g blob, w widememo, p varchar(10));
create table memory m (k integer, b memo, a memo, g blob, w widememo, p varchar(10));
insert into m values (1, 'apple', 'pear', MimeToBin('AQI='), 'w1', 'x');
insert into m values (2, 'plum', 'apple', null, 'apple', 'y');
insert into m values (3, 'fig', 'fig', MimeToBin('AwQ='), 'w3', 'apple');
insert into memory m select * from m;
create table r (c varchar(30), k integer, b memo, a memo, g blob, w widememo, p varchar(10),
  b2 memo);
insert into r (k, b, a) select k, b, a from m where a = 'apple';
update r set c = 'file: k b a, a' where c is null;
insert into r (k, b, a) select k, b, a from memory m where a = 'apple';
update r set c = 'memory: k b a, a' where c is null;
insert into r (k, b) select k, b from m where a = 'apple';
update r set c = 'file: k b, a' where c is null;
insert into r (k, b) select k, b from memory m where a = 'apple';
update r set c = 'memory: k b, a' where c is null;
insert into r (a, k) select a, k from m where b = 'plum';
update r set c = 'file: a k, b' where c is null;
insert into r (a, k) select a, k from memory m where b = 'plum';
update r set c = 'memory: a k, b' where c is null;
insert into r (k) select k from m where w = 'apple';
update r set c = 'file: k, w' where c is null;
insert into r (k) select k from memory m where w = 'apple';
update r set c = 'memory: k, w' where c is null;
insert into r (b, p, b2) select b, p, b from m where a = 'apple';
update r set c = 'file: b p b, a' where c is null;
insert into r (b, p, b2) select b, p, b from memory m where a = 'apple';
update r set c = 'memory: b p b, a' where c is null;
insert into r (p, k) select p, k from m where g is null;
update r set c = 'file: p k, g' where c is null;
insert into r (p, k) select p, k from memory m where g is null;
update r set c = 'memory: p k, g' where c is null;
insert into r (g, k) select g, k from m where g is not null and b = 'fig';
update r set c = 'file: g k, g b' where c is null;
insert into r (g, k) select g, k from memory m where g is not null and b = 'fig';
update r set c = 'memory: g k, g b' where c is null;
insert into r (b) select b from m where p = 'apple';
update r set c = 'file: b, p' where c is null;
insert into r (b) select b from memory m where p = 'apple';
update r set c = 'memory: b, p' where c is null;
insert into r (w, k) select w, k from m where a = 'pear' or w = 'w3';
update r set c = 'file: w k, a w' where c is null;
insert into r (w, k) select w, k from memory m where a = 'pear' or w = 'w3';
update r set c = 'memory: w k, a w' where c is null;
insert into r (k, b) select k, b from (select k, a, b from m) x where a = 'apple';
update r set c = 'file: derived k b, a' where c is null;
insert into r (k, b) select k, b from (select k, a, b from memory m) x where a = 'apple';
update r set c = 'memory: derived k b, a' where c is null;
insert into r (b, k) select b, k from m where a like 'app%' and upper(w) = 'APPLE';
update r set c = 'file: b k, like upper' where c is null;
insert into r (k, b) select top 1 k, b from m where k in (select k from m where a = 'fig')
  or a = 'apple' order by k desc;
update r set c = 'file: top k b, in a' where c is null;
insert into r (b, k) select b, k from memory m where a like 'app%' and upper(w) = 'APPLE';
update r set c = 'memory: b k, like upper' where c is null;
insert into r (k, b) select top 1 k, b from memory m where k in (select k from memory m where a = 'fig')
  or a = 'apple' order by k desc;
update r set c = 'memory: top k b, in a' where c is null;
select c, k, b, a, g, w, p, b2 from r order by c, k
