-- An index made over stored rows with a text of 21 characters last in a key of three columns
-- finds the rows by the whole key where the texts differ only in their last character.
create table c (id integer, n integer, m integer, a char(21));
insert into c values (1, 1, 2, 'abcdefghijklmnopqrstz'), (2, 1, 2, 'abcdefghijklmnopqrstB'),
  (3, 1, 2, 'abcdefghijklmnopqrstb'), (4, 1, 2, 'abcdefghijklmnopqrsta');
create index ic on c (n, m, a);
select c1.id, c2.id from c c1 join c c2 on c2.n = c1.n and c2.m = c1.m and c2.a = c1.a
  order by c1.id
