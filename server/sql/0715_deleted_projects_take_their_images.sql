-- A deleted project left its stored images behind: delete_project removed
-- its rows (the shots, the client review versions and their shots), but
-- not the reference images under "shot-reference-images/<project id>/" nor
-- the review copies under "review-images/<project id>/". Nobody could reach
-- or remove them afterwards (the rules that let members read them follow
-- the project, which is gone), and deleting the account later did not find
-- them either, as it removes the objects of the projects it still owns.
--
-- A project that goes, whichever way it is deleted (delete_project, the
-- owner's account deletion), now takes the objects of its own folder in
-- both buckets along; the stored files follow their rows. Other projects'
-- objects stay: a copied shot's images were copied into its own project's
-- folder.

create function app_private.projects_remove_objects() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  delete from storage.objects o
   where o.bucket_id in ('shot-reference-images', 'review-images')
     and lower(split_part(o.name, '/', 1)) = old.id::text;
  return null;
end;
$$;
revoke execute on function app_private.projects_remove_objects() from public;
create trigger projects_remove_objects after delete on public.projects
  for each row execute function app_private.projects_remove_objects();
