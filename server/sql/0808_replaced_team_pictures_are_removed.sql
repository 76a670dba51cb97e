-- A team picture that was replaced or removed stayed in the avatars bucket
-- whenever the client that changed it did not delete the old file itself:
-- its removal named the picture it had last pulled (another admin may have
-- put a new one since, and that one stayed), or the client went away
-- between the change and the deletion. Nothing refers to such a file any
-- more and nothing ever removed it.
--
-- A change of teams.avatar_path now takes the previous picture out of the
-- bucket along with the change (the file bytes go with the storage's next
-- sweep of files without an object row), as a deleted team takes all of
-- its pictures (0320).

create or replace function app_private.teams_remove_replaced_picture() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  delete from storage.objects o
   where o.bucket_id = 'avatars' and o.name = old.avatar_path
     and lower(o.name) like 'teams/' || lower(old.id::text) || '/%';
  return null;
end;
$$;
create trigger teams_remove_replaced_picture after update of avatar_path on public.teams
  for each row when (old.avatar_path is not null and old.avatar_path is distinct from new.avatar_path)
  execute function app_private.teams_remove_replaced_picture();
