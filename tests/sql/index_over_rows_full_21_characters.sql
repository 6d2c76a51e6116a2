-- An index made over stored rows of a text of 21 characters finds every value that fills the
-- column, also where values share their first 20 characters.
create table v (id integer, a varchar(21));
insert into v values (1, 'abcdefghijklmnopqrstf'), (2, 'abcdefghijklmnopqrstb'),
  (3, 'abcdefghijklmnopqrste'), (4, 'abcdefghijklmnopqrsta'), (5, 'abcdefghijklmnopqrstd'),
  (6, 'abcdefghijklmnopqrstc');
create index iv on v (a);
select v1.id, v2.id from v v1 join v v2 on v2.a = v1.a order by v1.id
