-- Live views in the order of an index, under a filter "<>" whose turned-down records lie in
-- ranges of an index of the compared column.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table surnames (k integer, surname varchar(40));
insert into surnames values (0, 'Papadopoulou'), (1, 'smith'), (2, 'Smith'), (3, null), (4, 'Alexiou'),
  (5, 'alexiou'), (6, 'Elodie'), (7, 'Zervas'), (8, 'Orologas'), (9, 'BLOCKED ROOM');
create table people (id integer, code varchar(10), surname varchar(40), score integer, primary key (id));
create unique index bycode on people (code);
create index bysurname on people (surname);
create index byscore on people (score desc);
insert into people select a.d * 10 + b.d, 'C' || (a.d * 10 + b.d), s.surname, b.d * 3 - a.d from digits a, digits b, surnames s where s.k = b.d;
select id, surname, score from people where surname <> 'Smith' order by score desc, id
