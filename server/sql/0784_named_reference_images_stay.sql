-- A reference image's storage key is made from its shot and its bytes, so
-- two members who add the same file to the same shot upload it under one
-- key and share one object. A client removes the objects it uploaded for
-- images its shot no longer has (an upload overtaken by a newer image list,
-- images there was no room for in the end); when the other member's shot
-- on the backend names the same key, that removal took the other member's
-- image away from everyone: the shot named an object that was gone.
--
-- A member's removal of a reference image now leaves alone an object that a
-- stored shot of its project still names (in its image list or as its
-- single image); the removal answers the objects it did remove, as before,
-- and is not refused. Objects no shot names are removed as before. The
-- service key and the removal of a deleted project's folder (0715) keep
-- removing everything.

create function app_private.reference_image_named(p_name text) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.shots s
     where s.project_id = app_private.try_uuid(split_part(p_name, '/', 1))
       and (p_name = any (s.ref_image_paths) or s.ref_image_path = p_name))
$$;
revoke execute on function app_private.reference_image_named(text) from public;
grant execute on function app_private.reference_image_named(text) to authenticated, service_role;

drop policy reference_images_delete on storage.objects;
create policy reference_images_delete on storage.objects for delete to authenticated
  using (bucket_id = 'shot-reference-images'
         and app_private.try_uuid((storage.foldername(name))[1])
             in (select l.project_id from app_private.my_project_levels() l where l.level >= 2)
         and not app_private.reference_image_named(name));
