-- delete_my_account takes the account's refresh tokens and sessions first,
-- in the order a token refresh does: a refresh arriving while the account is
-- deleted (the settings refresh the session when they open) deadlocked with
-- the deletion's cascade, and the deletion failed.
create or replace function public.delete_my_account() returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  uid uuid := auth.uid();
  v_prefixes text[];
begin
  if uid is null then
    raise exception 'permission denied: not signed in' using errcode = '42501';
  end if;
  -- The account's refresh tokens, then its sessions, in the order a token
  -- refresh takes them: a refresh running at the same moment then waits for
  -- the deletion (or the deletion for it) instead of both deadlocking.
  perform 1 from auth.refresh_tokens t where t.user_id::text = uid::text order by t.id for update;
  perform 1 from auth.sessions s where s.user_id = uid order by s.id for update;
  select coalesce(array_agg(p.id::text || '/'), '{}') into v_prefixes
    from public.projects p where p.owner_id = uid;
  delete from public.projects where owner_id = uid;
  delete from public.teams where owner_id = uid;
  if to_regclass('storage.objects') is not null then
    delete from storage.objects o
     where (o.bucket_id = 'avatars' and split_part(o.name, '/', 1) = uid::text)
        or (o.bucket_id in ('shot-reference-images', 'review-images')
            and split_part(o.name, '/', 1) || '/' = any (v_prefixes));
  end if;
  delete from public.memberships where user_id = uid;
  delete from auth.users where id = uid;
end;
$$;
revoke execute on function public.delete_my_account() from public;
grant execute on function public.delete_my_account() to authenticated, service_role;
