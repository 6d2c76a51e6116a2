-- A range of one index read in the order of another, weighed at a page a record it finds.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table surnames (k integer, surname varchar(30));
insert into surnames values (0, 'Papadopoulou'), (1, 'Smith'), (2, ''), (3, 'Alexiou'), (4, null),
  (5, 'smith'), (6, 'Elodie'), (7, 'Zervas'), (8, 'Brown'), (9, 'Adams');
create table countries (k integer, country varchar(20));
insert into countries values (0, 'GR'), (1, 'DE'), (2, 'Hellas'), (3, 'FR'), (4, 'GB'), (5, 'CY'),
  (6, null), (7, 'GR'), (8, 'DE'), (9, 'FR');
create table guests (code varchar(10), surname varchar(30), country varchar(20), note varchar(200), primary key (code));
create index guests_surname on guests (surname);
create index guests_country on guests (country);
insert into guests select 'G' || (1000 + a.d * 100 + b.d * 10 + c.d), s.surname, n.country, 'note ' || (a.d * 100 + b.d * 10 + c.d)
  from digits a, digits b, digits c, surnames s, countries n where a.d < 4 and s.k = c.d and n.k = b.d;
select code, surname from guests where surname > 'A' order by country, code
